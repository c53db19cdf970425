namespace Conduit.Infrastructure
{
    // Really dead: nothing names it.
    public class LegacyFormatter
    {
        public static string Pad(string s)
        {
            return s.PadLeft(10);
        }
    }
}
