/*
 * Gives the test program its entry point for the registered test classes.
 */
#include "TestSupport.h"

CITYINFO_TEST_MAIN_REGISTERED()
