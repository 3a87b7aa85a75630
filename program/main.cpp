/*
 * Hands the whole run to RunProgram, which never returns here.
 */
#include "program.h"

int main() {
    RunProgram();
}
