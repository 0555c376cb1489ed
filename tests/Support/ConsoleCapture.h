// ConsoleCapture: this process's standard output sent to a file while the object lives.
#pragma once

#include <string>

namespace Qorva::Test {

class ConsoleCapture
{
public:
    explicit ConsoleCapture(std::string path);
    ~ConsoleCapture();
    // What the file holds so far; Restore first to have everything written before.
    std::string Text() const;
    // Standard output back where it was (the destructor does it too).
    void Restore();

private:
    std::string _path;
    int _saved;
};

} // namespace Qorva::Test
