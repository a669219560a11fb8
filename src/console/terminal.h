// Terminals, windows and event routing. Stand-ins until the terminal exists: no terminal is ever open.
#pragma once

namespace norvo {

struct terminal;

void flush_all_terminals();
// Run mode 0 in the background, 1 in the foreground, 2 in the background in its own process group.
void start_program_on_terminal(terminal *term, const char *command, const char *file_to_delete, int mode);
// The terminal's code page: its profile's, else the terminal's default.
int terminal_code_page(terminal *term);

} // namespace norvo

namespace norvo {

// The current directory as a new string, or null when it cannot be read.
char *query_working_directory();

} // namespace norvo
