// The team-sync screen.
