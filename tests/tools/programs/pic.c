/* Position-independent code reaches its data through the GOT: refused by the module tool. */
int _vcount;
void __MAIN(void) { _vcount += 1; }
