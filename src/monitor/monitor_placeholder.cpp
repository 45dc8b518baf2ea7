// Controller monitoring: registry, RC protocol, RC thread.
