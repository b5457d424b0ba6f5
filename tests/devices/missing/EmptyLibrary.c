/* A stand-in for a library loaded on first use: its soname, none of its
   functions. */
int tolvane_empty_library(void);
int tolvane_empty_library(void) { return 0; }
