"""The client's own build backend: `pip install` makes its wheel from the
standard library alone, so it installs on a lab machine without a network
(no build tools to fetch) and from a folder the user cannot write to, such
as /usr/share/qnl/python (nothing is written beside the sources)."""

import base64
import hashlib
import io
import os
import re
import tarfile
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
PACKAGE = "qnl"
# The time stamp of the source archive's files: SOURCE_DATE_EPOCH, else 1980.
EPOCH = int(os.environ.get("SOURCE_DATE_EPOCH", "315532800"))


def _project():
    with open(os.path.join(HERE, "pyproject.toml"), encoding="utf-8") as f:
        text = f.read()

    def key(name):
        found = re.search(rf'^{name}\s*=\s*"([^"]*)"', text, re.MULTILINE)
        return found.group(1) if found else ""

    return key("name"), key("version"), key("description"), key("requires-python")


def _metadata():
    name, version, summary, python = _project()
    return (f"Metadata-Version: 2.1\nName: {name}\nVersion: {version}\nSummary: {summary}\n"
            f"Requires-Python: {python}\n").encode()


def _sources():
    """The package's files, as (path in the archive, path on disk), in a fixed order."""
    folder = os.path.join(HERE, PACKAGE)
    return [(f"{PACKAGE}/{n}", os.path.join(folder, n)) for n in sorted(os.listdir(folder))
            if n.endswith(".py")]


def _dist_info():
    name, version, _, _ = _project()
    return f"{name}-{version}.dist-info"


def _add(archive, record, path, data):
    # A fixed date keeps two builds of the same sources alike.
    info = zipfile.ZipInfo(path, date_time=(1980, 1, 1, 0, 0, 0))
    info.external_attr = 0o644 << 16
    archive.writestr(info, data, compress_type=zipfile.ZIP_DEFLATED)
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
    record.append(f"{path},sha256={digest},{len(data)}")


def get_requires_for_build_wheel(config_settings=None):
    return []


def get_requires_for_build_sdist(config_settings=None):
    return []


def prepare_metadata_for_build_wheel(metadata_directory, config_settings=None):
    folder = os.path.join(metadata_directory, _dist_info())
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "METADATA"), "wb") as f:
        f.write(_metadata())
    return _dist_info()


def build_wheel(wheel_directory, config_settings=None, metadata_directory=None):
    name, version, _, _ = _project()
    file_name = f"{name}-{version}-py3-none-any.whl"
    info = _dist_info()
    record = []
    with zipfile.ZipFile(os.path.join(wheel_directory, file_name), "w") as archive:
        for path, source in _sources():
            with open(source, "rb") as f:
                _add(archive, record, path, f.read())
        _add(archive, record, f"{info}/METADATA", _metadata())
        _add(archive, record, f"{info}/WHEEL",
             b"Wheel-Version: 1.0\nGenerator: qnl_build\nRoot-Is-Purelib: true\n"
             b"Tag: py3-none-any\n")
        record.append(f"{info}/RECORD,,")
        _add(archive, [], f"{info}/RECORD", ("\n".join(record) + "\n").encode())
    return file_name


def build_sdist(sdist_directory, config_settings=None):
    name, version, _, _ = _project()
    base = f"{name}-{version}"
    files = [("pyproject.toml", os.path.join(HERE, "pyproject.toml")),
             ("qnl_build.py", os.path.join(HERE, "qnl_build.py"))] + _sources()
    file_name = f"{base}.tar.gz"
    with tarfile.open(os.path.join(sdist_directory, file_name), "w:gz") as archive:
        for path, source in files:
            with open(source, "rb") as f:
                data = f.read()
            entry = tarfile.TarInfo(f"{base}/{path}")
            entry.size, entry.mode, entry.mtime = len(data), 0o644, EPOCH
            archive.addfile(entry, io.BytesIO(data))
        entry = tarfile.TarInfo(f"{base}/PKG-INFO")
        data = _metadata()
        entry.size, entry.mode, entry.mtime = len(data), 0o644, EPOCH
        archive.addfile(entry, io.BytesIO(data))
    return file_name
