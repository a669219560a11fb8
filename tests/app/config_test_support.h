// Helpers shared by the tests of the option tables, the configuration files and the command line: a
// fresh temporary directory, whole-file reads and writes, and a reset of every option and list.
#pragma once

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "app/config.h"
#include "app/options.h"
#include "console/terminal.h"
#include "core/texts.h"
#include "net/block_list.h"
#include "net/programs.h"
#include "view/help_dialogs.h"

namespace norvo::test {

inline std::string make_temp_dir() {
    char pattern[] = "/tmp/norvo-test-XXXXXX";
    const char *made = mkdtemp(pattern);
    return made ? made : "";
}

inline void remove_tree(const std::string &path) {
    if (path.size() < 6) return;
    std::string command = "rm -rf '" + path + "'";
    if (std::system(command.c_str())) {
    }
}

inline std::string read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void write_file(const std::string &path, const std::string &text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

inline bool exists(const std::string &path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

inline int mode_of(const std::string &path) {
    struct stat st;
    if (stat(path.c_str(), &st)) return -1;
    return static_cast<int>(st.st_mode & 07777);
}

// Every variable back to its start value and every list emptied.
inline void reset_all_options() {
    reset_options_for_tests();
    language_option = -1;
    release_terminal_profiles();
    free_type_lists();
    free_block_list();
    free_option_data();
    free_input_histories();
}

} // namespace norvo::test
