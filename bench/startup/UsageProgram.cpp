// The reference for a program's start: C++ that prints its usage and ends.

#include <cstdio>
#include <string>

int main()
{
    const std::string usage = "usage: program COMMAND [OPTIONS]\n";
    std::fputs(usage.c_str(), stdout);
    return 0;
}
