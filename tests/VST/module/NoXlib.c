// Stands in for an Xlib that has none of the functions the editor calls.
int qelTestNoXlib = 1;
