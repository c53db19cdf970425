using System.Threading;
using System.Threading.Tasks;
using MediatR;

namespace Conduit.Infrastructure
{
    // Found by MediatR through the interface; nothing names it.
    public class PingHandler : IRequestHandler<Ping, string>
    {
        public Task<string> Handle(Ping request, CancellationToken token)
        {
            return Task.FromResult("pong");
        }
    }

    public class Ping : IRequest<string>
    {
    }
}
