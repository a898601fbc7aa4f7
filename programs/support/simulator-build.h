// `PROGRAM --sim`: the hardware build of a program hands over to its simulator build, which lies
// beside it as PROGRAM-sim, with the same arguments.
#pragma once

namespace morvik::program {

// Executes "<folder of this executable>/<program>-sim" with `argv`. Returns only on failure, with
// 1 after one line on standard error ("<program>: cannot ..."). `program` is the program's name
// ("morvik-view"), not NULL; `argv` is main()'s, ending in NULL.
int handOverToSimulatorBuild(const char *program, char **argv);

} // namespace morvik::program
