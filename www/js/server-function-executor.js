// Calls the server's REST operations for the generated proxy script
// (serverfunctions.js), which creates one executor per service class.
//
// connectionInfo: null or undefined to call the server that served the page,
// else an object with
//   baseUrl    "http://host:port" (optionally with a path prefix, no trailing
//              "/"); the server must be the page's own origin or allow it
//   timeoutMs  time limit of an asynchronous call (default 30000)
//
// Answers are the parsed JSON of the server: {"result":[...]} or
// {"error":"..."}. A failure of the network, an HTTP status without a JSON
// answer or an answer that is not JSON all come back as {"error":"<message>"}.
function ServerFunctionExecutor(className, connectionInfo)
{
  this.className = className;
  this.connectionInfo = connectionInfo || null;
  // The REST session that the server gave us, sent back with every call so
  // that the server need not open a new one per request.
  this.sessionName = null;
}

ServerFunctionExecutor.prototype.baseUrl = function() {
  var info = this.connectionInfo;
  if (info && info.baseUrl) {
    return String(info.baseUrl).replace(/\/+$/, "");
  }
  return window.location.protocol + "//" + window.location.host;
};

// Returns [url]: the address of one call. requestFilters, an optional object,
// goes out as the query string.
ServerFunctionExecutor.prototype.getMethodURL = function(methodName, requestType, params, requestFilters) {
  var segments = [encodeURIComponent(this.className), encodeURIComponent(methodName)];
  var list = params || [];
  for (var i = 0; i < list.length; i++) {
    var value = list[i];
    segments.push(encodeURIComponent(value == null ? "" : String(value)));
  }
  var url = this.baseUrl() + "/datasnap/rest/" + segments.join("/");
  if (requestFilters && typeof requestFilters === "object") {
    var query = [];
    for (var key in requestFilters) {
      if (Object.prototype.hasOwnProperty.call(requestFilters, key)) {
        query.push(encodeURIComponent(key) + "=" + encodeURIComponent(String(requestFilters[key])));
      }
    }
    if (query.length > 0) {
      url += "?" + query.join("&");
    }
  }
  return [url];
};

// Without callback: synchronous, returns the answer. With callback:
// asynchronous, calls callback(answer) exactly once and returns the request
// (its abort() ends it, with an "aborted" answer, and cancels it on the wire). hasResult false means the
// caller wants no answer: null is returned or handed to the callback.
// accessor is accepted for the generated script's call shape and not used.
ServerFunctionExecutor.prototype.executeMethod = function(methodName, requestType, params, callback, hasResult,
                                                         requestFilters, accessor) {
  var url = this.getMethodURL(methodName, requestType, params, requestFilters)[0];
  var verb = requestType || "GET";
  var wantsResult = hasResult !== false;
  if (typeof callback !== "function") {
    var answer = this.send(verb, url, null, true);
    return wantsResult ? answer : null;
  }
  return this.send(verb, url, function(answer) {
    callback(wantsResult ? answer : null);
  }, true);
};

// One HTTP exchange. retryExpired: on a 403 "session expired" answer, forget
// the session and try once more without it. Asynchronous calls go through
// fetch where the browser has it: the answer is read once, as a whole, where
// XMLHttpRequest decodes and appends a large answer piece by piece on the
// page's own thread.
ServerFunctionExecutor.prototype.send = function(verb, url, done, retryExpired) {
  if (typeof done === "function" && typeof fetch === "function" && typeof AbortController === "function") {
    return this.fetchAsync(verb, url, done, retryExpired);
  }
  var self = this;
  var xhr = new XMLHttpRequest();
  var async = typeof done === "function";
  xhr.open(verb, url, async);
  var headers = this.requestHeaders();
  for (var name in headers) {
    xhr.setRequestHeader(name, headers[name]);
  }

  var finish = function(answer) {
    if (async) {
      done(answer);
      return undefined;
    }
    return answer;
  };
  var settle = function() {
    if (xhr.status === 0) {
      return finish({"error": "no answer from the server (" + url + ")"});
    }
    var outcome = self.readAnswer(xhr.status, xhr.statusText, xhr.getResponseHeader("Pragma"), xhr.responseText,
                                  retryExpired);
    return outcome.retry ? self.send(verb, url, done, false) : finish(outcome.answer);
  };

  if (async) {
    xhr.timeout = this.timeoutMs();
    xhr.onload = settle;
    xhr.onerror = function() { done({"error": "network failure (" + url + ")"}); };
    xhr.ontimeout = function() { done({"error": "no answer in time (" + url + ")"}); };
    xhr.onabort = function() { done({"error": "request aborted (" + url + ")"}); };
    xhr.send();
    return xhr;
  }
  try {
    xhr.send();
  } catch (e) {
    return {"error": "network failure (" + url + "): " + e.message};
  }
  return settle();
};

// send's asynchronous form with fetch; the same answers, and abort() as well.
ServerFunctionExecutor.prototype.fetchAsync = function(verb, url, done, retryExpired) {
  var self = this;
  var controller = new AbortController();
  var ended = false;
  var why = null;  // "aborted" or "timeout" once the call is cut
  var end = function(answer) {
    if (!ended) {
      ended = true;
      clearTimeout(timer);
      done(answer);
    }
  };
  var cut = function(reason) {
    if (!ended && why === null) {
      why = reason;
      controller.abort();
      end(reason === "timeout" ? {"error": "no answer in time (" + url + ")"} :
                                 {"error": "request aborted (" + url + ")"});
    }
  };
  var timer = setTimeout(function() { cut("timeout"); }, this.timeoutMs());
  var retried = null;
  fetch(url, {method: verb, headers: this.requestHeaders(), signal: controller.signal, credentials: "same-origin"})
    .then(function(response) {
      return response.text().then(function(text) {
        if (ended) {
          return;
        }
        var outcome = self.readAnswer(response.status, response.statusText, response.headers.get("Pragma"), text,
                                      retryExpired);
        if (outcome.retry) {
          clearTimeout(timer);
          ended = true;
          retried = self.fetchAsync(verb, url, done, false);
        } else {
          end(outcome.answer);
        }
      });
    })
    .catch(function() {
      end({"error": "network failure (" + url + ")"});
    });
  return {abort: function() { if (retried) { retried.abort(); } else { cut("aborted"); } }};
};

ServerFunctionExecutor.prototype.timeoutMs = function() {
  return (this.connectionInfo && this.connectionInfo.timeoutMs) || 30000;
};

ServerFunctionExecutor.prototype.requestHeaders = function() {
  var headers = {"Accept": "application/json"};
  if (this.sessionName) {
    headers["Pragma"] = "dssession=" + this.sessionName;
  }
  return headers;
};

// What an HTTP answer means: {answer} or {retry: true} (a 403 "session
// expired", the session forgotten).
ServerFunctionExecutor.prototype.readAnswer = function(status, statusText, pragma, text, retryExpired) {
  this.rememberSession(pragma);
  var parsed = ServerFunctionExecutor.parseAnswer(text);
  if (status === 403 && retryExpired && parsed && parsed.SessionExpired) {
    this.sessionName = null;
    return {retry: true};
  }
  if (parsed && typeof parsed === "object" && (parsed.result !== undefined || parsed.error !== undefined)) {
    return {answer: parsed};
  }
  if (status < 200 || status >= 300) {
    return {answer: {"error": "HTTP " + status + " " + statusText}};
  }
  return {answer: {"error": "the server's answer is not a result: " + String(text).substring(0, 80)}};
};

// Takes the session name from an answer's Pragma header
// ("dssession=NAME,dssessionexpires=MS").
ServerFunctionExecutor.prototype.rememberSession = function(pragma) {
  if (!pragma) {
    return;
  }
  var items = pragma.split(",");
  for (var i = 0; i < items.length; i++) {
    var item = items[i].trim();
    var eq = item.indexOf("=");
    if (eq > 0 && item.substring(0, eq).toLowerCase() === "dssession" && eq + 1 < item.length) {
      this.sessionName = item.substring(eq + 1);
    }
  }
};

ServerFunctionExecutor.parseAnswer = function(text) {
  try {
    return JSON.parse(text);
  } catch (e) {
    return null;
  }
};
