// The script bridge: `window.tressio`. Evaluated as a function expression that receives
// the native entry, so the entry itself never becomes reachable from the page.
(function (nativeInvoke) {
  'use strict';
  if (typeof window === 'undefined' || window.tressio) return;

  function invoke(command, args) {
    return new Promise(function (resolve, reject) {
      if (typeof command !== 'string' || command === '') {
        reject('invoke: the command name must be a non-empty string');
        return;
      }
      if (args === undefined || args === null) args = {};
      if (typeof args !== 'object' || Array.isArray(args)) {
        reject('invoke: the arguments of ' + command + ' must be a JSON object');
        return;
      }
      var text;
      try {
        text = JSON.stringify(args);
      } catch (error) {
        reject('invoke: the arguments of ' + command + ' cannot be sent: ' + error.message);
        return;
      }
      nativeInvoke(command, text, function (answer) {
        var value;
        try {
          value = JSON.parse(answer);
        } catch (error) {
          reject('invoke: malformed answer to ' + command);
          return;
        }
        resolve(value);
      }, function (message) {
        reject(String(message));
      });
    });
  }

  // Page-side interfaces of the shell's services: thin wrappers over invoke.
  function operations(service, names) {
    var api = {};
    Object.keys(names).forEach(function (method) {
      var operation = service + '.' + names[method];
      api[method] = function (args) { return invoke(operation, args); };
    });
    return Object.freeze(api);
  }

  var tressio = {
    invoke: invoke,
    app: operations('app', {
      getName: 'name', getVersion: 'version', getIdentifier: 'identifier',
      getShellVersion: 'shell_version', getBundleType: 'bundle_type',
      supportsMultipleWindows: 'supports_multiple_windows',
      addListener: 'add_listener', removeListener: 'remove_listener'
    }),
    window: operations('window', {
      show: 'show', setFocus: 'set_focus', isVisible: 'is_visible', isFocused: 'is_focused',
      innerSize: 'inner_size', outerSize: 'outer_size', title: 'title', theme: 'theme'
    })
  };

  Object.defineProperty(window, 'tressio', {
    value: tressio, writable: false, configurable: false, enumerable: false
  });
})
