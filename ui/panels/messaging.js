// The messaging screen.
