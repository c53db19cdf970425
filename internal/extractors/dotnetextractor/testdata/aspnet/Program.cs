using Shop.Web.Api;

var builder = WebApplication.CreateBuilder(args);
var app = builder.Build();

app.MapGet("/health", () => "ok");
app.MapDelete("/api/items/{id}", (int id) => Results.NoContent());

app.MapControllerRoute(name: "blog", pattern: "blog/{*article}", defaults: new { controller = "Blog", action = "Article" });
app.MapAreaControllerRoute(name: "admin", areaName: "Admin", pattern: "{area:exists}/{controller}/{action}",
    defaults: new { controller = "Dashboard", action = "Index" });
app.MapControllerRoute("default", "{controller=Home}/{action=Index}/{id?}");

Endpoints.Configure(app);
app.Run();
