namespace N {

    public class Initializer : MarshalByRefObject
    {
        static Logger log;

        static public Initializer CreateInstance(AppDomain targetDomain)
        {
#if NET
            ObjectHandle oh = Activator.CreateInstanceFrom(
                targetDomain,
#else
			ObjectHandle oh = targetDomain.CreateInstanceFrom(
#endif
                typeof(Initializer).Assembly.CodeBase,
                typeof(Initializer).FullName,
                false, BindingFlags.Default, null, null, null, null, null);

            object obj = oh.Unwrap();
            return (Initializer)obj;
        }

        public void InitializeDomain(int level)
        {
            TraceLevel traceLevel = (TraceLevel)level;

            Trace.Initialize("%a_%p.log", traceLevel);
            log = Trace.GetLogger(typeof(Initializer));

            AppDomain domain = AppDomain.CurrentDomain;
            
            log.Info("Initializing domain {0}", domain.FriendlyName);
            log.Debug("  Base Directory: {0}", domain.BaseDirectory);
            log.Debug("  Probing Path: {0}", domain.SetupInformation.PrivateBinPath);

            domain.DomainUnload += new EventHandler(OnDomainUnload);

            AssemblyResolver resolver = new AssemblyResolver();
            resolver.AddDirectory(Config.NUnitLibDirectory);
            resolver.AddDirectory(Config.AddinDirectory);
            // Test for existence is needed to avoid messing when the installation
            // does not include plugin.
            string binDir = Config.NUnitBinDirectory;
            string pluginFrameworkPath = Path.Combine(binDir, "plugin.framework.dll");
            if (File.Exists(pluginFrameworkPath))
                resolver.AddFile(pluginFrameworkPath);
            string pluginAgentPath = Path.Combine(binDir, "plugin-agent.exe");
            if (File.Exists(pluginAgentPath))
                resolver.AddFile(pluginAgentPath);
        }

        void OnDomainUnload(object sender, EventArgs e)
        {
            log.Info("Unloading domain " + AppDomain.CurrentDomain.FriendlyName);
            Trace.Flush();
        }
}}
