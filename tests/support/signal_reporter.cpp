// A stand-in for a program the desktop program starts: it notes what it was
// started with (the "Sig" lines of its own /proc status, and its process id)
// in the file QNL_SIGNAL_REPORT names, then becomes the program
// QNL_SIGNAL_REPORT_THEN names, with its own arguments, if any. Not a shell
// script: a shell clears its signal mask as it starts.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

int main(int, char** argv) {
    const char* report = std::getenv("QNL_SIGNAL_REPORT");
    if (report != nullptr) {
        const std::string file = report;
        {
            std::ofstream out(file + ".new");
            out << "Pid: " << ::getpid() << "\n";
            std::ifstream status("/proc/self/status");
            for (std::string line; std::getline(status, line);)
                if (line.rfind("Sig", 0) == 0) out << line << "\n";
        }
        std::rename((file + ".new").c_str(), file.c_str());
    }
    if (const char* then = std::getenv("QNL_SIGNAL_REPORT_THEN")) {
        argv[0] = const_cast<char*>(then);
        ::execv(then, argv);
        return 127;
    }
    return 0;
}
