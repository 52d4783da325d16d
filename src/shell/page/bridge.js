// The script bridge: `window.tressio`. Evaluated as a function expression that receives
// the native entry, so the entry itself never becomes reachable from the page. It runs
// before any of the page's scripts; what it needs of the language is taken now, so a page
// that replaces built-ins later cannot change what a call sends. Returns whether it
// installed itself (false when the window already has the bridge).
(function (nativeInvoke) {
  'use strict';
  if (typeof window === 'undefined' || Object.getOwnPropertyDescriptor(window, 'tressio')) return false;

  var apply = Reflect.apply;
  var stringify = JSON.stringify;
  var parse = JSON.parse;
  var isWellFormed = String.prototype.isWellFormed;
  var indexOf = String.prototype.indexOf;
  var isArray = Array.isArray;
  var toText = String;
  var PromiseType = Promise;

  // A name with a NUL or half of a surrogate pair cannot cross to native code whole.
  function isWholeName(command) {
    return apply(isWellFormed, command, []) && apply(indexOf, command, ['\0']) === -1;
  }

  function invoke(command, args) {
    return new PromiseType(function (resolve, reject) {
      if (typeof command !== 'string' || command === '') {
        reject('invoke: the command name must be a non-empty string');
        return;
      }
      if (!isWholeName(command)) {
        reject('invoke: the command name is malformed');
        return;
      }
      if (args === undefined || args === null) args = {};
      if (typeof args !== 'object' || isArray(args)) {
        reject('invoke: the arguments of ' + command + ' must be a JSON object');
        return;
      }
      var text;
      try {
        text = stringify(args);
      } catch (error) {
        reject('invoke: the arguments of ' + command + ' cannot be sent: ' + error.message);
        return;
      }
      nativeInvoke(command, text, function (answer) {
        var value;
        try {
          value = parse(answer);
        } catch (error) {
          reject('invoke: malformed answer to ' + command);
          return;
        }
        resolve(value);
      }, function (message) {
        reject(toText(message));
      });
    });
  }

  // The services' page-side interfaces are added to it by the scripts that follow.
  var tressio = {invoke: invoke};

  Object.defineProperty(window, 'tressio', {
    value: tressio, writable: false, configurable: false, enumerable: false
  });
  return true;
})
