namespace N
{
	public class PlatformHelper
	{
		private Os os;
		private Runtime rt;

		// Set whenever we fail to support a list of platforms
		private string reason = string.Empty;

        /// <summary>
		/// Comma-delimited list of all supported OS platform constants
		/// </summary>
		public static readonly string OSPlatforms =
#if NET
            "Win,Unix,Xbox,MacOSX";
#else
			"Win,Unix";
#endif
		
		/// <summary>
		/// Comma-delimited list of all supported Runtime platform constants
		/// </summary>
		public static readonly string RuntimePlatforms =
			"Net,NetCF,SSCLI,Rotor,Mono";
		public PlatformHelper() {}
	}
}
