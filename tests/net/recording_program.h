// A program for the tests of shell commands: a script in a fresh temporary directory that writes
// every argument it receives, in brackets and followed by a separator, to a file of its own.
#pragma once

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace norvo::test {

struct recording_program {
    std::string dir, script, out;

    // False when no directory could be made.
    bool create(const char *separator) {
        char pattern[] = "/tmp/norvo-record-XXXXXX";
        if (!mkdtemp(pattern)) return false;
        dir = pattern;
        script = dir + "/record";
        out = dir + "/args";
        std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]" << separator
                              << "' \"$a\"; done > '" << out << "'\n";
        chmod(script.c_str(), 0755);
        return true;
    }
    void remove() const {
        std::string command = "rm -rf '" + dir + "'";
        if (std::system(command.c_str())) {
        }
    }
    // Forgets what an earlier run recorded.
    void clear() const { unlink(out.c_str()); }
    // What the last run recorded ("" when it did not run).
    std::string recorded() const {
        std::ifstream in(out);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
};

} // namespace norvo::test
