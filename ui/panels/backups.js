// The backups screen.
