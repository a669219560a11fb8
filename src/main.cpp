// Norvo, a text-mode web browser.
#include "app/startup.h"

int main(int argc, char **argv) {
    return norvo::program_main(argc, argv);
}
