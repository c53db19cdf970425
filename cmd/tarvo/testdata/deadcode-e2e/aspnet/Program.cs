using Conduit.Infrastructure;

var builder = WebApplication.CreateBuilder(args);
builder.Services.AddControllers(o => o.Conventions.Add(new GroupByApiRootConvention()));
builder.Services.AddSingleton(new KeySettings());
var app = builder.Build();
app.UseMiddleware<ErrorHandlingMiddleware>();
app.MapControllers();
app.Run();
