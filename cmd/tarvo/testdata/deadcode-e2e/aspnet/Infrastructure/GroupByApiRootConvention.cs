using Microsoft.AspNetCore.Mvc.ApplicationModels;

namespace Conduit.Infrastructure
{
    public class GroupByApiRootConvention : IControllerModelConvention
    {
        public void Apply(ControllerModel controller)
        {
            controller.ApiExplorer.GroupName = "api";
        }
    }
}
