// Application shell: entry, configuration, the main form and its lifecycle.
