// The payments screen.
