/*
 * Passes runApplication to runProgram, whose result becomes the exit code.
 */
#include "ui/cli/commands.h"
#include "ui/app/velvane_app.h"

int main(int argc, char** argv) { return velvane::cli::runProgram(argc, argv, velvane::ui::runApplication); }
