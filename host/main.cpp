// Program entry. Seed version: the host helper expands this file in place.
int main() { return 0; }
