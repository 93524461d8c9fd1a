/* A program object without an entry. */
int _vcount;
void _fwork(void) { _vcount += 1; }
