// The OS layer grows here.
