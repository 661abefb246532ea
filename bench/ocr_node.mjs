// Times @gutenye/ocr-node on image files for bench_ocr: one JSON line per file with the median
// time of `reps` calls (after one warm-up call) and the texts read.
//   node ocr_node.mjs INSTALL_DIR REPS FILE...
import path from 'node:path'
import { pathToFileURL } from 'node:url'

const [dir, reps, ...files] = process.argv.slice(2)
const entry = path.join(dir, 'node_modules', '@gutenye', 'ocr-node', 'build', 'index.js')
const { default: Ocr } = await import(pathToFileURL(entry).href)
const ocr = await Ocr.create()
for (const file of files) {
  const lines = await ocr.detect(file)
  const times = []
  for (let i = 0; i < Number(reps); i++) {
    const t0 = performance.now()
    await ocr.detect(file)
    times.push(performance.now() - t0)
  }
  times.sort((a, b) => a - b)
  const mid = Math.floor(times.length / 2)
  const median = times.length % 2 ? times[mid] : (times[mid - 1] + times[mid]) / 2
  console.log(JSON.stringify({ file, median_ms: median, texts: lines.map((l) => l.text) }))
}
