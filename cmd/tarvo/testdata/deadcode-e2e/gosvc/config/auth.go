package config

import "encoding/json"

type authRequest struct {
	User string
}

type authReply struct {
	Token string
}

// Really dead: nothing names it.
type staleRequest struct {
	At int
}

func Decode(raw []byte) (authReply, error) {
	var body authRequest
	if err := json.Unmarshal(raw, &body); err != nil {
		return authReply{}, err
	}
	return newReply(body.User), nil
}

func newReply(user string) authReply {
	return authReply{Token: user}
}
