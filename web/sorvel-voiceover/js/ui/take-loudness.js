// The current take's loudness in the editor, put together from its blocks'
// statistics with only the splices measured again (take-measure.js): shown
// at once after an import or an edit, and kept with the take's metadata so
// opening it again shows the stored values.

import { on } from './events.js';
import { loudnessParts } from './loudness-text.js';
import { errorText } from './messages.js';
import { $, afterFrame, current, state } from './studio-state.js';
import { persistMeta } from './take-persistence.js';
import { measureTake } from '../model/take-measure.js';
import { piecesKey } from '../model/take-writer.js';
import { spliceFadeMs } from '../model/splice-fades.js';

// The stored measurement when it belongs to the take's piece list as it is
// and, where the take has splices, to the crossfade they are read with now.
export function cachedLoudness(take) {
  const m = take && take.loudness;
  if (!m || m.key !== piecesKey(take.pieces)) return null;
  return take.pieces.length < 2 || m.fade === spliceFadeMs() ? m : null;
}

function show(m) {
  const box = $('take-loudness');
  if (!box) return;
  box.dataset.state = m ? 'measured' : 'measuring';
  box.title = '';
  const parts = m ? loudnessParts(m) : { integrated: '…', range: '…', truePeak: '…' };
  $('loudness-integrated').textContent = parts.integrated;
  $('loudness-range').textContent = parts.range;
  $('loudness-truepeak').textContent = parts.truePeak;
  $('loudness-progress').hidden = true;
}

let request = 0;

// Called whenever the editor shows a take or its audio changed.
export async function renderLoudness() {
  const take = current();
  if (!take) return;
  const cached = cachedLoudness(take);
  if (cached) {
    show(cached);
    return;
  }
  show(null);
  const mine = ++request;
  const pieces = take.pieces;
  try {
    // After the frame that shows the edit: measured before it, the splices'
    // audio and the sum over the blocks would hold that frame back.
    await afterFrame();
    if (take.pieces !== pieces) return;
    const m = await measureTake(state.store, take);
    // A newer edit, another crossfade or another take measures for itself.
    if (take.pieces !== pieces || m.fade !== spliceFadeMs()) return;
    take.loudness = { key: m.key, fade: m.fade, integrated: m.integrated, range: m.range, truePeak: m.truePeak, samplePeak: m.samplePeak };
    if (current() === take && mine === request) show(take.loudness);
    await persistMeta(take);
  } catch (error) {
    const box = $('take-loudness');
    if (!box || current() !== take || mine !== request) return;
    box.dataset.state = 'failed';
    $('loudness-integrated').textContent = 'nicht messbar';
    box.title = errorText(error);
  }
}

on('take', () => renderLoudness());
