// Filled by the bundle work.
