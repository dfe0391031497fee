// A helper the process tests start: creates the file named by its one argument (UTF-8), so that a
// test can see which arguments arrived. Exit status 2 when it got any other number of arguments.
#include "platform/command_line.h"
#include "platform/path_text.h"

#include <fstream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    const std::vector<std::string> arguments = velmora::commandLineArguments(argc, argv);
    if (arguments.size() != 2) {
        return 2;
    }
    std::ofstream file(velmora::utf8Path(arguments[1]));
    return file ? 0 : 1;
}
