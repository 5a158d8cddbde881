/* The start-up yardstick: a program that only writes one line. */
#include <stdio.h>

int main(void) {
    puts("Hello!");
    return 0;
}
