/*
 * Starts the program and returns run_application's result as exit status.
 */
#include "app/startup.h"

int main() { return velmoria::app::run_application(); }
