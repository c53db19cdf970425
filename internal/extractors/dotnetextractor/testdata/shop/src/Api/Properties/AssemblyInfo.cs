using System.Reflection;

[assembly: AssemblyTitle("Shop.Api")]
[assembly: AssemblyVersion("1.0.0.0")]
