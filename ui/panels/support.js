// The support screen.
