// How many processors the page's workers share. The engine's
// navigator.hardwareConcurrency counts every processor of the machine, also
// those the app may not run on (taskset, a container's cpuset); the app
// tells the page its real share as globalThis.sorvelProcessors. No DOM.

const counted = (n) => (Number.isInteger(n) && n > 0 ? n : null);

export function processorCount(scope = globalThis) {
  return counted(scope.sorvelProcessors) ?? counted(scope.navigator && scope.navigator.hardwareConcurrency) ?? 1;
}
