get '/unused', to: 'unused#show'
