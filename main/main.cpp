/*
 * Entry point that hands the process arguments to run_launcher and returns its exit code.
 */
#include "main/launcher_app.hpp"

int main(int argc, char** argv) { return zelvo::launcher::run_launcher(argc, argv); }
