await waitForStudio();
await recordFor(1);
const result = await saveCurrent();
return { ...result, names: takeNames() };
