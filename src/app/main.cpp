#include "src/app/run_app.h"

int main(int argc, char** argv) { return qz::app::program::run_app(argc, argv); }
