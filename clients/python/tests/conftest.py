import os
import sys

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
# The client from this source tree, not one installed elsewhere.
sys.path.insert(0, os.path.dirname(HERE))
sys.path.insert(0, HERE)

from fake_program import FakeProgram  # noqa: E402


@pytest.fixture
def fake():
    program = FakeProgram()
    yield program
    program.close()
