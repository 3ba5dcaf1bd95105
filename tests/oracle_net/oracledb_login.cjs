// Logs in to a listener with the oracledb package in its thin mode (pure
// JavaScript, used as a black-box peer) and prints the outcome on one line.
const oracledb = require(process.env.ORACLEDB_MODULE);
const [host, port, password] = process.argv.slice(2);
(async () => {
  try {
    const c = await oracledb.getConnection({
      user: 'scott', password, connectString: `${host}:${port}/FREEPDB1`, connectTimeout: 5,
    });
    console.log('driver: logged in');
    await c.close();
  } catch (e) {
    console.log('driver: ' + String(e.message).split('\n')[0]);
    process.exit(3);
  }
})();
