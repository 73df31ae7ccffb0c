// Where an export goes: "Save to file", or a connected channel or Page from the "Publish to" menu.
// Accounts are grouped by platform in the registry's order; one that needs reconnecting says so and
// cannot be chosen; the menu ends with the way to Settings → Publishing.
import "./publish.css";
import { useState } from "preact/hooks";

import type { PublishAccount } from "../publishing-accounts/accounts";
import { Avatar } from "./Avatar";
import { chooseLabel } from "./dialog";
import { TARGETS, type PublishTarget } from "./targets";

export const RECONNECT_NEEDED = "Reconnect needed";
export const MANAGE_ACCOUNTS = "Manage accounts…";

/** The accounts under each platform that has any, in the registry's order, each group by connection time. */
export function destinationGroups(accounts: PublishAccount[]): { target: PublishTarget; accounts: PublishAccount[] }[] {
  return TARGETS.map((target) => ({
    target,
    accounts: accounts.filter((a) => a.target === target.id).sort((a, b) => a.connectedAt - b.connectedAt),
  })).filter((group) => group.accounts.length > 0);
}

export const accountNouns = (): Record<string, string> =>
  Object.fromEntries(TARGETS.map((target) => [target.id, target.accountNoun]));

export interface DestinationsProps {
  accounts: PublishAccount[];
  /** The chosen account's id, or null for "Save to file". */
  chosen: string | null;
  onChoose: (accountId: string | null) => void;
  onManage: () => void;
}

export function Destinations({ accounts, chosen, onChoose, onManage }: DestinationsProps) {
  const [menu, setMenu] = useState(false);
  const account = chosen === null ? null : (accounts.find((a) => a.id === chosen) ?? null);
  const label = account?.name ?? chooseLabel(accounts, accountNouns());
  const pick = (id: string | null) => {
    setMenu(false);
    onChoose(id);
  };
  return (
    <div class="export-row publish-destinations" role="group" aria-label="Destination">
      <span>Destination</span>
      <div class="export-choices">
        <button type="button" aria-pressed={account === null} onClick={() => pick(null)}>
          Save to file
        </button>
        <button
          type="button"
          aria-pressed={account !== null}
          aria-haspopup="menu"
          aria-expanded={menu}
          aria-label={`Publish to: ${label}`}
          onClick={() => setMenu(!menu)}
        >
          {account !== null ? `Publish to ${account.name}` : label}
        </button>
      </div>
      {menu && (
        <div class="publish-menu" role="menu" aria-label="Publish to">
          {destinationGroups(accounts).map((group) => (
            <div key={group.target.id} role="group" aria-label={group.target.label}>
              <p class="publish-menu-heading">{group.target.label}</p>
              {group.accounts.map((a) => (
                <button
                  key={a.id}
                  type="button"
                  role="menuitem"
                  aria-label={a.needsReconnect === true ? `${a.name} (${RECONNECT_NEEDED})` : a.name}
                  disabled={a.needsReconnect === true}
                  onClick={() => pick(a.id)}
                >
                  <Avatar class="publish-menu-avatar" name={a.name} url={a.avatarUrl} size={20} />
                  <span>{a.name}</span>
                  {a.needsReconnect === true && <span class="publish-menu-why">{RECONNECT_NEEDED}</span>}
                </button>
              ))}
            </div>
          ))}
          <button
            type="button"
            role="menuitem"
            onClick={() => {
              setMenu(false);
              onManage();
            }}
          >
            {MANAGE_ACCOUNTS}
          </button>
        </div>
      )}
    </div>
  );
}
