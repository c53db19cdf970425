get '/v2/ping', to: 'ping#show'
draw :api
