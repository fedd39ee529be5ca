#include "runner/host_application.h"

int main(int argc, char** argv)
{
    return velmor::runner::runHostApplication(argc, argv);
}
