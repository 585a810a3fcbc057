/*
 * Runs a command-line command when the arguments name one, otherwise the graphical application.
 */
#include "ui/cli/commands.h"
#include "ui/velvane_app.h"

int main(int argc, char** argv) {
    if (velvane::cli::isCommand(argc, argv)) return velvane::cli::run(argc, argv);
    return velvane::ui::runApplication(argc, argv);
}
