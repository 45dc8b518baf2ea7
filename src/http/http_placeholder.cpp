// The HTTP front end: listener, dispatch, REST layer.
